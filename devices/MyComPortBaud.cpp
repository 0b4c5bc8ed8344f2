// The kernel's free-speed interface has its own termios layout, which clashes
// with <termios.h>; it lives alone in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

bool SetCustomBaudRate(int fd, std::uint32_t baud)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}
