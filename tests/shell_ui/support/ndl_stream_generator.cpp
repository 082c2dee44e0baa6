// The generated NDL surveys of the import tests, built into the shell window tests too.
#include "tests/import/support/ndl_stream_generator.cpp"
