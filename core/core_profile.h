#pragma once
// The core is one library in all three deliverables; where their builds wrote or read a thing
// differently, the difference is this parameter, never a copy of the code.

namespace velkor {

enum class CoreProfile {
    Main,    // the program Velkor
    Parser,  // the parser library velkor_parser64/32
    Nasvd,   // the NASVD tool SVD4Velkor
};

}  // namespace velkor
