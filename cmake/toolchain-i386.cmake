# Builds for 32-bit x86 on a 64-bit Debian host with the multilib compilers and the i386 packages
# of the libraries (multiarch). The programs run on the host itself, so tests and Qt's code
# generators work as in the native build. SSE2 arithmetic (which Qt requires on x86 anyway)
# keeps float and double results identical to the 64-bit build's; the x87 unit would round
# intermediate results differently. 64-bit file offsets and inode numbers: without them, stat
# and directory listings fail on files above 2 GiB and on file systems with large inode numbers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# A kernel without 32-bit support (no IA32 emulation) cannot start the programs: tests then run
# them through qemu-user. Probed once per build folder with a program of one line.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile AND NOT DEFINED CACHE{VELKOR_I386_RUNS_NATIVELY})
  set(probe_dir "${CMAKE_BINARY_DIR}/i386-probe")
  file(WRITE "${probe_dir}/probe.c" "int main(void) { return 0; }\n")
  execute_process(COMMAND gcc -m32 "${probe_dir}/probe.c" -o "${probe_dir}/probe" RESULT_VARIABLE compiled
                  OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${probe_dir}/probe" RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
  if(compiled EQUAL 0 AND ran EQUAL 0)
    set(VELKOR_I386_RUNS_NATIVELY ON CACHE INTERNAL "")
  else()
    set(VELKOR_I386_RUNS_NATIVELY OFF CACHE INTERNAL "")
  endif()
endif()
if(NOT VELKOR_I386_RUNS_NATIVELY AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELKOR_QEMU_I386 qemu-i386)
  if(VELKOR_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VELKOR_QEMU_I386}")
  endif()
endif()
