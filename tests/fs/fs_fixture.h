#pragma once
// What the file-system tests share: a fresh directory known by its host
// and its DOS path, default settings, and messages caught in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmdline/run_settings.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/run_process.h"

// The process's umask, left as it was.
inline mode_t umask_now() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

class FsTest : public testing::Test {
protected:
    TempDir dir;
    std::string messages_path = dir.file(".messages");

    void SetUp() override {
        run_settings = {};
        forget_directory_cache();
        int fd = ::open(messages_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        run_state.msg_stream = stream_adopt(fd, STREAM_WRITE, "MSG");
    }
    void TearDown() override {
        stream_close(run_state.msg_stream);
        run_state.msg_stream = nullptr;
        run_settings = {};
        forget_directory_cache();
    }

    // The DOS path of a name below the test's directory ("" for the directory).
    std::string dos(const std::string& relative = "") const {
        std::string d = dos_path_from_host(dir.path.c_str());
        return relative.empty() ? d : d + "\\" + relative;
    }
    std::string host(const std::string& relative) const { return dir.file(relative); }
    // A file made as the extraction makes one: exclusively, below the
    // target (the test's directory), holding `data` in its buffer.
    Stream* create(const std::string& name, const std::string& data) {
        std::string path = dos(name);
        host_path(path.c_str());
        confine_path(path.c_str(), dos().size() + 1);
        Stream* s = open_shared(path.c_str(), "wb");
        EXPECT_NE(nullptr, s);
        if (s) {
            EXPECT_EQ(data.size(), stream_write(s, data.data(), data.size()));
        }
        return s;
    }
    std::string messages() {
        stream_flush(run_state.msg_stream);
        return read_file(messages_path);
    }
};
