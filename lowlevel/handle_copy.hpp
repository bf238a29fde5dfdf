#pragma once
// Copy of everything from one open DOS file handle to another, through a
// buffer of the caller's size.
namespace lowlevel {

// _LFFCPY(source, destination, buffer size, @error code, @stage): the bytes
// copied, or 0 with the stage (1 bad parameters, 2 read, 3 write) and DOS's
// error code stored into the by-reference parameters 5 and 4.
void lf_fcpy();

} // namespace lowlevel
