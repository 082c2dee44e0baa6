// The calibration's file operations over its NCF stream.

#include <utility>

#include "core/file_io.h"
#include "core/gamma_tools.h"

namespace velkor {

// If loading throws, the unique_ptr destroys the half-read object and the caller gets no instance.
std::unique_ptr<TGammaTools> TGammaTools::CreateFromFile(const std::string& filename, CoreProfile profile) {
    auto tools = std::make_unique<TGammaTools>(profile);
    tools->LoadFromFile(filename);
    return tools;
}

void TGammaTools::LoadFromFile(const std::string& filename) {
    _filename = filename;
    const std::vector<std::uint8_t> bytes = readWholeFile(filename);
    ByteReader stream(bytes.data(), bytes.size());
    serializeFromStream(stream);
}

void TGammaTools::Save() {
    // An object without a file name saves nothing and raises no error.
    if (_filename.empty()) return;
    ByteWriter stream;
    serializeToStream(stream);
    writeFileAtomic(_filename, stream.data());
}

// Save reads _filename, so the new name is set first; later saves go there too.
void TGammaTools::SaveAs(const std::string& newFileName) {
    _filename = newFileName;
    Save();
}

}  // namespace velkor
