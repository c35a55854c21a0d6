// File helpers: existence tests, extension handling and whole-file reads.
#include "kavra/file_utils.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace morvane::kavra {
namespace {

// Gives each test its own temporary directory and clears it afterwards. Whatever a test creates
// there must be listed in files or be the directory sub.d, because rmdir removes only empty
// directories and its failure is ignored.
class FileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "kavra_file_utils_XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real directory name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
  }
  void TearDown() override {
    // unlink removes a symbolic link itself and not its target, so links and FIFOs can be listed
    // here too.
    for (const auto& f : files) ::unlink(f.c_str());
    ::rmdir((dir + "sub.d").c_str());
    ::rmdir(dir.c_str());
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(FileUtils, Existence) {
  const std::string file = write("model.kavra", "x");
  const std::string sub = dir + "sub.d";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(directory_exists(file));
  EXPECT_FALSE(file_exists(sub));
  EXPECT_TRUE(directory_exists(sub));
  EXPECT_TRUE(directory_exists(sub + "/"));
  EXPECT_FALSE(file_exists(dir + "missing"));
  EXPECT_FALSE(directory_exists(dir + "missing"));
  EXPECT_FALSE(file_exists(""));
  EXPECT_FALSE(directory_exists(""));
}

// Only a dot in the last path element counts, and only the last such dot: "a/b.c/x" has no
// extension, "x.tar.gz" gives "gz". A trailing dot gives an empty extension but is still cut from
// the stem.
TEST(FileNames, ExtensionOfTheLastElement) {
  const struct {
    const char* path;
    const char* ext;
    const char* stem;
  } cases[] = {
      {"model.kavra", "kavra", "model"}, {"dir/x.nb", "nb", "dir/x"},       {"a/b.c/x.nb", "nb", "a/b.c/x"},
      {"a/b.c/x", "", "a/b.c/x"},        {"x.tar.gz", "gz", "x.tar"},       {"noext", "", "noext"},
      {"trailing.", "", "trailing"},     {"/abs/p.JSON", "JSON", "/abs/p"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filename_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(filename_without_extension(c.path), c.stem) << c.path;
  }
}

TEST_F(FileUtils, BinaryRead) {
  // The explicit length keeps the bytes after the embedded NUL; without it the string would end
  // after "a".
  const std::string bytes("a\0b\xff\n", 5);
  EXPECT_EQ(binary_file_read(write("blob.bin", bytes)), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // An empty file and a missing one give the same result, so a caller cannot tell them apart by
  // it.
  EXPECT_TRUE(binary_file_read(write("empty.bin", "")).empty());
  EXPECT_TRUE(binary_file_read(dir + "missing.bin").empty());
}

// Files that cannot be read whole give nothing, never an exception or a read that blocks.
TEST_F(FileUtils, UnreadableFilesGiveNothing) {
  const std::string fifo = dir + "fifo.bin";
  // Opening a FIFO for reading waits for a writer, and there is none here, so the file type has to
  // be checked before the open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  files.push_back(fifo);
  const std::string mem = dir + "mem.bin";  // reads of /proc/self/mem at offset 0 fail
  // Through the link this counts as a regular file, so it passes the type check and the failure
  // comes from the read itself.
  ASSERT_EQ(::symlink("/proc/self/mem", mem.c_str()), 0);
  files.push_back(mem);
  const std::string sub = dir + "sub.d";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const struct {
    const char* name;
    std::string path;
    bool regular;
  } cases[] = {{"fifo", fifo, false}, {"proc mem", mem, true}, {"directory", sub, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(binary_file_read(c.path).empty());
    EXPECT_EQ(regular_file_exists(c.path), c.regular);
  }
  EXPECT_TRUE(regular_file_exists(write("x.bin", "x")));
}

}  // namespace
}  // namespace morvane::kavra
