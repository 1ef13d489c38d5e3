// How the Linux register window classes a node before it maps it, for the other POSIX code
// that has to say the same about a node (vardex-regs check).
#pragma once

#include <sys/stat.h>

// The kernel's memory devices (mem, null, zero, full, random, port, kmsg...), the character
// devices of major 1: offset 0 of them is never a chip's register block.
bool IsKernelMemoryDevice(const struct stat& st);
