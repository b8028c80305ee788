// A fast SMTP sink on loopback for the mail benchmark: it speaks just enough of the protocol
// (EHLO, AUTH LOGIN or PLAIN accepting anyone, MAIL, RCPT, DATA, RSET, NOOP, QUIT) and reads the
// message data until the end mark without keeping it, so that it costs the senders next to
// nothing. One connection at a time. Prints "PORT <n>" once listening and "ACCEPTED <bytes>" for
// every message; ends when its standard input closes or after its lifetime. With SIZE_LIMIT it
// announces that limit in its EHLO reply (it does not enforce it).
// Usage: bench_smtpsink LIFETIME_SECONDS [SIZE_LIMIT]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t readSize = 1 << 20;
const char endMark[] = "\r\n.\r\n";

class Session
{
public:
    Session(int socket, const std::string &sizeLimit) : m_socket(socket), m_sizeLimit(sizeLimit)
    {}

    void run()
    {
        reply("220 sink ESMTP");
        std::string chunk(readSize, '\0');
        for (;;) {
            const ssize_t got = recv(m_socket, chunk.data(), chunk.size(), 0);
            if (got <= 0)
                return;
            if (!take(chunk.data(), std::size_t(got)))
                return;
        }
    }

private:
    enum class State { Command, AuthUser, AuthPassword, Data };

    bool take(const char *data, std::size_t size)
    {
        while (size > 0) {
            if (m_state == State::Data) {
                const std::size_t used = takeData(data, size);
                data += used;
                size -= used;
                continue;
            }
            const char *lineFeed = static_cast<const char *>(std::memchr(data, '\n', size));
            const std::size_t used = lineFeed ? std::size_t(lineFeed - data) + 1 : size;
            m_line.append(data, used);
            data += used;
            size -= used;
            if (lineFeed && !command())
                return false;
        }
        return true;
    }

    // Returns how many bytes belong to the message; the rest are commands again.
    std::size_t takeData(const char *data, std::size_t size)
    {
        // The mark may straddle two reads: look at the last four bytes before this read as well.
        std::string window = m_tail;
        const std::size_t head = std::min<std::size_t>(size, 5);
        window.append(data, head);
        std::size_t found = window.find(endMark);
        std::size_t endOffset = 0; // offset in data just after the mark
        if (found != std::string::npos) {
            endOffset = found + 5 - m_tail.size();
        } else {
            const void *match = memmem(data, size, endMark, 5);
            if (!match) {
                m_received += size;
                const std::size_t keep = std::min<std::size_t>(4, size);
                m_tail = (m_tail + std::string(data + size - keep, keep));
                m_tail.erase(0, m_tail.size() > 4 ? m_tail.size() - 4 : 0);
                return size;
            }
            endOffset = std::size_t(static_cast<const char *>(match) - data) + 5;
        }
        m_received += endOffset;
        std::printf("ACCEPTED %zu\n", m_received);
        std::fflush(stdout);
        m_state = State::Command;
        reply("250 2.0.0 Accepted");
        return endOffset;
    }

    bool command()
    {
        std::string line = m_line;
        m_line.clear();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (m_state == State::AuthUser) {
            m_state = State::AuthPassword;
            return reply("334 UGFzc3dvcmQ6");
        }
        if (m_state == State::AuthPassword) {
            m_state = State::Command;
            return reply("235 2.7.0 Authentication successful");
        }
        std::string verb = line.substr(0, line.find(' '));
        for (char &ch : verb)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (verb == "EHLO") {
            const std::string size = m_sizeLimit.empty() ? "" : "250-SIZE " + m_sizeLimit + "\r\n";
            return reply("250-sink\r\n250-8BITMIME\r\n" + size + "250 AUTH LOGIN");
        }
        if (verb == "AUTH")
            return authenticate(line);
        if (verb == "DATA") {
            m_state = State::Data;
            m_tail = "\r\n"; // an empty message ends with the mark right away
            m_received = 0;
            return reply("354 End data with <CR><LF>.<CR><LF>");
        }
        if (verb == "QUIT") {
            reply("221 2.0.0 Bye");
            return false;
        }
        if (verb == "HELO" || verb == "MAIL" || verb == "RCPT" || verb == "RSET" || verb == "NOOP")
            return reply("250 OK");
        return reply("500 Unknown command");
    }

    // AUTH LOGIN with or without the user name on the same line; AUTH PLAIN with its token.
    bool authenticate(const std::string &line)
    {
        const bool login = line.size() >= 10 && strncasecmp(line.c_str() + 5, "LOGIN", 5) == 0;
        if (!login)
            return reply("235 2.7.0 Authentication successful");
        const bool userGiven = line.size() > 11;
        m_state = userGiven ? State::AuthPassword : State::AuthUser;
        return reply(userGiven ? "334 UGFzc3dvcmQ6" : "334 VXNlcm5hbWU6");
    }

    bool reply(const std::string &text)
    {
        const std::string line = text + "\r\n";
        return send(m_socket, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    }

    int m_socket;
    const std::string m_sizeLimit;
    State m_state = State::Command;
    std::string m_line;
    std::string m_tail;
    std::size_t m_received = 0;
};

int listenOnLoopback()
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(server, 8) != 0) {
        std::perror("bench_smtpsink");
        std::exit(1);
    }
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return server;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: bench_smtpsink LIFETIME_SECONDS [SIZE_LIMIT]\n", stderr);
        return 2;
    }
    const std::string sizeLimit = argc == 3 ? argv[2] : "";
    alarm(unsigned(std::atoi(argv[1]))); // ends the sink whatever happens
    const int server = listenOnLoopback();
    pollfd watched[2] = {{server, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        poll(watched, 2, -1);
        if (watched[1].revents != 0) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
        if (watched[0].revents & POLLIN) {
            const int client = accept(server, nullptr, nullptr);
            if (client >= 0) {
                Session(client, sizeLimit).run();
                close(client);
            }
        }
    }
}
