// A sound file opened the way the players open one: a fresh 60-byte format
// buffer whose tag is 0, followed by guard bytes that must stay untouched.
#pragma once

#include "support/test_root.h"

#include <wavelib/sound_file.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SoundFileTest : public testing::Test {
protected:
    static constexpr size_t kGuard = 16;

    // The guard bytes sit directly behind the space given to the sound file, filled with 0xCD so
    // that a stray zero or format field shows. The format part is zeroed again because a tag other
    // than 0 changes how a raw extension is treated.
    SoundFileTest() : formatBuffer_(WaveLibrary::SOUNDFILE_FORMAT_BUFFER + kGuard, 0xCD) {
        std::fill_n(formatBuffer_.begin(), WaveLibrary::SOUNDFILE_FORMAT_BUFFER, 0);
        file_.format = FormatBuffer();
    }

    // Runs after each test built on this fixture, so an overrun is caught even where the test
    // looks only at the data.
    void TearDown() override {
        for (size_t i = WaveLibrary::SOUNDFILE_FORMAT_BUFFER; i < formatBuffer_.size(); ++i)
            ASSERT_EQ(formatBuffer_[i], 0xCD) << "the format buffer was overrun at " << i;
    }

    WAVEFORMATEX* FormatBuffer() { return reinterpret_cast<WAVEFORMATEX*>(formatBuffer_.data()); }
    const BYTE* FormatBytes() const { return formatBuffer_.data(); }

    // The bytes move into a member so that they outlive this call and later reads can use them. A
    // second call replaces the earlier image.
    LONG OpenImage(std::string bytes) {
        image_ = std::move(bytes);
        return file_.Open(WaveLibrary::SOUNDFILE_OPEN | WaveLibrary::SOUNDFILE_MEMORY,
                          image_.data(), LONG(image_.size()));
    }

    LONG OpenPath(const std::string& path) {
        return file_.Open(WaveLibrary::SOUNDFILE_OPEN, path.c_str(), 0);
    }

    // Everything Read delivers, in pieces of the given size.
    std::string ReadAll(LONG piece) {
        std::string all;
        std::vector<BYTE> block(static_cast<size_t>(piece));
        WaveLibrary::CBuffer buffer(block.data(), piece);
        while (file_.Read(buffer))
            all.append(reinterpret_cast<const char*>(buffer.data), size_t(buffer.length));
        return all;
    }

    static std::string InRoot(const std::string& name) {
        return test_support::RootPath() + "/" + name;
    }

    static std::string Store(const std::string& name, const std::string& bytes) {
        std::string path = InRoot(name);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the path is returned. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    WaveLibrary::CSoundFile file_;

private:
    std::vector<BYTE> formatBuffer_;
    std::string image_;
};
