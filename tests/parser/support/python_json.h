#pragma once
// What Debian's python3 json module reads from our JSON texts (an independent reader).

#include <string>
#include <vector>

namespace velkor::test {

struct PyField {
    std::string key;
    char kind;            // s, i, f, b, n, j
    std::string payload;  // s: the text itself (decoded); others as printed
};
using PyRecord = std::vector<PyField>;

// One record per text; a text python refuses fails the calling test.
std::vector<PyRecord> readWithPython(const std::vector<std::string>& jsonTexts);

}  // namespace velkor::test
