/* A plain C program that raises and drops DTR on a terminal, as the storage
 * component resets its controller, and prints what each request answered. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 3;
    int dtr = TIOCM_DTR;
    int on = ioctl(fd, TIOCMBIS, &dtr);
    usleep(100 * 1000);
    int off = ioctl(fd, TIOCMBIC, &dtr);
    printf("on=%d off=%d\n", on, off);
    close(fd);
    return 0;
}
