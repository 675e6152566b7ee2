// A server process of its own (the program wexo_role_server beside the
// tests, testsupport's RoleServer), whose report lines are collected as they
// come.
#pragma once

#include "testsupport/webserver/ServerFixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class ServerProcess {
public:
    ServerProcess(const std::string& base, const std::string& name) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            execl("./wexo_role_server", "wexo_role_server", base.c_str(), name.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[512];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                output_.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
        });
    }
    ~ServerProcess() {
        End(SIGTERM);
        if (reader_.joinable())
            reader_.join();
    }
    // True once the process has reported the line; false when it did not
    // by the deadline.
    bool Reported(const std::string& line, std::chrono::milliseconds limit = ReadyDeadline) {
        return Eventually([&] { return Output().find("\n" + line + "\n") != std::string::npos; }, limit);
    }
    std::string Output() {
        std::lock_guard<std::mutex> hold(lock_);
        return "\n" + output_;
    }
    void End(int signal) {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::string output_;
};
