/*
 * Gives JSON texts to a python3 script in a temporary file, one per line, and rebuilds records
 * from what the script prints. Each printed line is a field of key, kind and payload split by
 * tabs, and an empty line closes the record.
 */
#include "parser/support/python_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace velkor::test {

std::vector<PyRecord> readWithPython(const std::vector<std::string>& texts) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / ("velkor_pyjson_" + std::to_string(::getpid()) + ".txt");
    {
        // The block closes the stream, so the file is flushed before python opens it.
        std::ofstream f(input, std::ios::binary);
        for (const auto& t : texts) f << t << '\n';
    }
    const std::string cmd =
        "/usr/bin/python3 " VELKOR_SOURCE_DIR "/tests/parser/support/json_fields.py " + input.string();
    std::vector<PyRecord> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run python3";
        return out;
    }
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    const int rc = ::pclose(p);
    std::filesystem::remove(input);
    EXPECT_EQ(rc, 0) << "python3 refused our JSON";
    std::istringstream in(all);
    std::string line;
    PyRecord rec;
    while (std::getline(in, line)) {
        if (line.empty()) {
            out.push_back(std::move(rec));
            rec.clear();
            continue;
        }
        const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        PyField f{line.substr(0, t1), line[t1 + 1], line.substr(t2 + 1)};
        if (f.kind == 's') {
            std::string text;
            // Text comes as two hex digits per byte, so a tab or line end in it cannot split a
            // line: "410a" becomes 'A' and a line feed.
            for (std::size_t i = 0; i + 1 < f.payload.size(); i += 2)
                text.push_back(static_cast<char>(std::stoi(f.payload.substr(i, 2), nullptr, 16)));
            f.payload = text;
        }
        rec.push_back(std::move(f));
    }
    EXPECT_EQ(out.size(), texts.size());
    return out;
}

}  // namespace velkor::test
