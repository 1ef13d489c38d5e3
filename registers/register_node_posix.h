// How the Linux register window classes a node before it maps it, for the other POSIX code
// that has to say the same about a node (vardex-regs check).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// The kernel's memory devices (mem, null, zero, full, random, port, kmsg...), the character
// devices of major 1: offset 0 of them is never a chip's register block.
bool IsKernelMemoryDevice(const struct stat& st);

// Why what fd holds (any descriptor, O_PATH too, with its status st) is no register page, in
// words that follow its path ("is a block device (b 7:0), ..."); nullopt when it may be
// mapped. Refused: the kernel's memory devices, block devices (a disk: its first page is
// data), and outside sysfs any regular file but a page file of exactly one page (a text file
// given by mistake would be written into). A shared-memory file on a memory file system
// (tmpfs, hugetlbfs), as an emulator's shared memory, may be a power-of-two number of pages.
std::optional<std::string> NotARegisterPage(int fd, const struct stat& st);
