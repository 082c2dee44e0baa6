/*
 * Builds the tool and result paths, fills a slope column and calls a procedure from an optional
 * shared library. calculateSlope works in two passes, first computing and then writing;
 * callSupportLibrary loads, calls and unloads within one call.
 */
#include "shell/developer_tools.h"

#include <dlfcn.h>

#include <vector>

namespace velkor {

std::string naSVDToolPath(const std::string& programFolder) { return programFolder + std::string(kNaSVDToolName); }

std::string naSVDResultName(const std::string& projectFile) {
    // "survey.gsf" becomes "survey_naSVD.gsf". The four characters are cut without looking at
    // them.
    const std::string stem = projectFile.size() < 4 ? std::string() : projectFile.substr(0, projectFile.size() - 4);
    return stem + "_naSVD.gsf";
}

int calculateSlope(TGSF& gsf, int lld, int uld, bool logarithmic) {
    TGammaTools& tools = gsf.gammaTools();
    std::vector<double> slopes(static_cast<std::size_t>(gsf.rows()));
    for (int row = 0; row < gsf.rows(); ++row) {
        const TEnergySpectrum energy = tools.Stabilize(gsf.spectrum(row), 1.0f);
        slopes[static_cast<std::size_t>(row)] = tools.getSlopeOfSpectrum(energy, lld, uld, logarithmic);
    }
    int column = gsf.IndexOfHeader(kSlopeColumn);
    if (column < 0) column = gsf.addCol(std::string(kSlopeColumn));
    for (int row = 0; row < gsf.rows(); ++row) gsf.setValue(column, row, slopes[static_cast<std::size_t>(row)]);
    return column;
}

SupportLibraryCall callSupportLibrary(const std::string& programFolder, TGSF* gsf, void* mainWindow) {
    // An absolute path is required because dlopen searches the library path for a name without a
    // slash and resolves other relative paths from the working directory.
    if (programFolder.empty() || programFolder.front() != '/') return SupportLibraryCall::NotLoaded;
    const std::string path = programFolder + std::string(kSupportLibraryName);
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one is reported as
    // NotLoaded and does not surface during the call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return SupportLibraryCall::NotLoaded;
    void* symbol = ::dlsym(library, std::string(kSupportProcedureName).c_str());
    if (!symbol) {
        ::dlclose(library);
        return SupportLibraryCall::ProcedureMissing;
    }
    // The destructor also unloads when the procedure throws. Nothing may keep pointers into the
    // library after that.
    struct Unload {
        void* library;
        ~Unload() { ::dlclose(library); }
    } unload{library};
    reinterpret_cast<TShowFormNASVD>(symbol)(gsf, mainWindow);
    return SupportLibraryCall::Called;
}

}  // namespace velkor
