// How a host writes its standard output: the bytes as they are, whatever the system's text mode.
#pragma once

namespace hostkit {

// Puts standard output into binary mode, so that extracted data and lines leave exactly as written
// (Windows would turn each LF into CR LF); nothing to do on POSIX.
void useBinaryStandardOutput();

}  // namespace hostkit
