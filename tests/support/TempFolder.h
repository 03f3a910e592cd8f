#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// The tests' one temporary folder: a fresh folder under the system's temporary folder
// ($TMPDIR or /tmp), removed with everything in it at the end.
class TempFolder {
public:
    // inFolder: a folder to make it in instead (a memory file system for deep trees, whose
    // thousands of folders a disk file system removes slowly); ignored when it is not there.
    explicit TempFolder(const std::string& inFolder = {}) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        if (!inFolder.empty() && std::filesystem::is_directory(inFolder, ec)) {
            base = inFolder;
        }
        std::string pattern = (base / "quillfen-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        } else {
            ADD_FAILURE() << "no temporary folder under " << base;
        }
    }
    ~TempFolder() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    std::string Path(const std::string& name) const { return path + "/" + name; }
    std::string operator/(const std::string& name) const { return Path(name); }

    static void WriteText(const std::string& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The folder itself (also Path()).
    std::string path;
};
