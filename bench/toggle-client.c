/* The floor for `leafshade toggle`: the least a client can do to have the
 * running Leafshade toggle the overlay. It speaks the instance protocol (a
 * 4-byte big-endian length, then JSON) and waits for the reply, nothing
 * else: no checks, no command line, no C++ runtime.
 * cc -O2 -o toggle-client bench/toggle-client.c; run with XDG_RUNTIME_DIR set. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(void) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const char request[] = "{\"request\":\"openURLs\",\"urls\":[\"ririvazuvire://toggle\"]}";
    unsigned char frame[4 + sizeof request];
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    size_t length = sizeof request - 1;
    if (!runtime)
        return 2;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/leafshade/instance.sock", runtime);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return 1;
    frame[0] = 0, frame[1] = 0, frame[2] = (unsigned char)(length >> 8), frame[3] = (unsigned char)length;
    memcpy(frame + 4, request, length);
    if (write(fd, frame, 4 + length) != (ssize_t)(4 + length))
        return 1;
    char reply[4096];
    size_t got = 0;
    while (got < 4 || got < 4 + (((size_t)(unsigned char)reply[2] << 8) | (unsigned char)reply[3])) {
        ssize_t n = read(fd, reply + got, sizeof reply - 1 - got);
        if (n <= 0)
            return 1;
        got += (size_t)n;
    }
    close(fd);
    reply[got] = '\0';
    return strstr(reply + 4, "\"ok\":true") ? 0 : 1;
}
