// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The walls the decode helper puts up around itself before it reads the
// first byte of a picture. Once confined it can read, map and seek the
// descriptors it holds, use memory and threads, and talk over its socket to
// the program; it cannot open or look at a file, make a socket, start a
// program or signal another process.
namespace Sandbox {

// The most address space the helper may take beyond its working limit:
// its code, thread stacks and the allocator's reserves.
constexpr qint64 BaseAddressSpace = qint64(512) << 20;

// Confines the calling process: in the namespaces of its own the program
// started it in (it is then process 1 of its pid namespace), empties its
// root; forbids new privileges, caps the address space at `addressSpaceCap`
// bytes above what is mapped now, adds a Landlock ruleset that allows no file
// access where the kernel has Landlock, drops every capability, and loads the
// system-call filter on every thread. Returns what failed, or an empty text.
// `notes` gets what was left out (a wall the kernel or the build does not offer).
QString confine(int socketFd, qint64 addressSpaceCap, QString* notes);

// Sets the soft address-space limit to `bytes` above the base fixed by
// confine(), never above its cap; a no-op where the limit is off.
void limitAddressSpace(qint64 bytes);

} // namespace Sandbox
