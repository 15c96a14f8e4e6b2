// The FTP side of WinInetClient against pyftpdlib on loopback (passive mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "../temp_dir.h"
#include "tests/updater/test_files.h"
#include "foundation/inet/wininet_client.h"
#include "ftp_server_runner.h"

namespace {

namespace fs = std::filesystem;

// Seeds the generator with a fixed value so every run makes the same bytes; each char is the low
// byte of a 32-bit draw, so zero bytes and line-end bytes both turn up in the data.
std::string RandomBytes(size_t n) {
  std::mt19937 rng(23);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Each test gets three fresh folders: remote is the server's root, local holds the client's files,
// and logs holds the server's command log.
class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "in" folder is made before the server starts, so every remote name in the tests can sit
    // under it.
    fs::create_directory(Remote("in"));
    std::string reason;
    // An ASSERT in SetUp ends the test when the server does not come up, and the streamed reason
    // says why.
    ASSERT_TRUE(server.Start(remote.Path(), logs.File("commands.log"), &reason)) << reason;
    // The login as "zv" happens here; the first test checks that later transfers send no USER
    // again.
    ASSERT_TRUE(client.ConnectServer("127.0.0.1", server.Port(), "zv", "s3cret", WinInetClient::kFtp, "ZvAgent"));
  }
  std::string Remote(const std::string& name) { return remote.File(name); }
  std::string Local(const std::string& name) { return local.File(name); }
  // The commands the server got since the last call.
  std::string Commands() {
    // Reads the whole log each time and returns only the part past seen; std::min keeps substr
    // from throwing on a log shorter than seen. With seen at 40 and a 95-byte log, the last 55
    // bytes are returned and seen becomes 95.
    std::string all = ReadBytes(logs.File("commands.log"));
    std::string news = all.substr(std::min(seen, all.size()));
    seen = all.size();
    return news;
  }

  // Offset into the command log up to which Commands has already reported; it starts at 0, so the
  // first call returns the whole log.
  size_t seen = 0;

  TempDir remote, local, logs;
  zvtest::FtpServer server;
  WinInetClient client;
};

TEST_F(FtpClientTest, DownloadsAndUploadsWholeFiles) {
  const std::string bytes = RandomBytes(300000);  // several pieces
  WriteBytes(Remote("in/data.bin"), bytes);
  WriteBytes(Remote("in/with space.txt"), "spaced");
  // Drops the commands logged so far, so the checks below see only those of the first download.
  Commands();
  ASSERT_TRUE(client.FtpDownload("in/data.bin", Local("data.bin").c_str(), false));
  EXPECT_EQ(ReadBytes(Local("data.bin")), bytes);
  std::string commands = Commands();
  EXPECT_NE(commands.find("EPSV\n"), std::string::npos) << commands;  // passive mode
  EXPECT_NE(commands.find("TYPE I\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("RETR in/data.bin\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("USER"), std::string::npos) << commands;  // the login of ConnectServer serves
  ASSERT_TRUE(client.FtpDownload("in/with space.txt", Local("s.txt").c_str(), false));
  EXPECT_EQ(ReadBytes(Local("s.txt")), "spaced");
  // An empty local file checks that a zero-length upload still makes the remote file.
  WriteBytes(Local("empty"), "");
  ASSERT_TRUE(client.FtpUpload("in/empty", Local("empty").c_str(), false));
  EXPECT_TRUE(fs::exists(Remote("in/empty")));

  // Uploads the downloaded copy, so a byte match with the original shows that both directions kept
  // all 300000 bytes.
  ASSERT_TRUE(client.FtpUpload("in/up.bin", Local("data.bin").c_str(), false));
  EXPECT_EQ(ReadBytes(Remote("in/up.bin")), bytes);
  // An absolute name starts at the server's root, which is the user's folder here.
  ASSERT_TRUE(client.FtpUpload("/abs.bin", Local("s.txt").c_str(), false));
  // "/abs.bin" lands at the remote root, not under "in".
  EXPECT_EQ(ReadBytes(Remote("abs.bin")), "spaced");

  // This call returns everything since the previous one, both uploads included; the STOR shows the
  // leading slash reached the server unchanged.
  EXPECT_NE(Commands().find("STOR /abs.bin\n"), std::string::npos);

  // ASCII mode: text crosses as text and arrives with this system's line ends.
  WriteBytes(Remote("in/lines.txt"), "a\nb\n");
  // The final true selects ASCII mode, which the log shows as TYPE A.
  ASSERT_TRUE(client.FtpDownload("in/lines.txt", Local("lines.txt").c_str(), true));
  EXPECT_NE(Commands().find("TYPE A\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(Local("lines.txt")), "a\nb\n");
  ASSERT_TRUE(client.FtpUpload("in/lines2.txt", Local("lines.txt").c_str(), true));
  EXPECT_EQ(ReadBytes(Remote("in/lines2.txt")), "a\nb\n");
}

TEST_F(FtpClientTest, FailedTransfersLoseNothing) {
  WriteBytes(Local("keep.txt"), "precious");
  // A download of a missing remote file leaves the existing local file of that name untouched.
  EXPECT_FALSE(client.FtpDownload("in/missing.bin", Local("keep.txt").c_str(), false));
  EXPECT_EQ(ReadBytes(Local("keep.txt")), "precious");
  // The local folder held only keep.txt, so a count of one shows that no partial or temporary file
  // was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(local.Path()), {}), 1);  // no partial file left
  // A target in a local folder that does not exist fails; no folders are made for it.
  EXPECT_FALSE(client.FtpDownload("in/missing.bin", Local("no/folder/x").c_str(), false));
  EXPECT_FALSE(client.FtpUpload("in/x", Local("missing.txt").c_str(), false));
  // local.Path() is a folder, so the upload has no file to read.
  EXPECT_FALSE(client.FtpUpload("in/x", local.Path().c_str(), false));  // a folder
  EXPECT_FALSE(client.FtpUpload("no/such/dir/x", Local("keep.txt").c_str(), false));
  // The upload fails for a remote name holding a CR LF pair.
  EXPECT_FALSE(client.FtpUpload("in/bad\r\nDELE x", Local("keep.txt").c_str(), false));

  // A user who may only read is refused the upload.
  WinInetClient reader;
  // A second connection logs in as "ro".
  ASSERT_TRUE(reader.ConnectServer("127.0.0.1", server.Port(), "ro", "ro", WinInetClient::kFtp, "a"));
  EXPECT_FALSE(reader.FtpUpload("in/x", Local("keep.txt").c_str(), false));
  // Checks the server side too, so a refusal after a partial write would still show.
  EXPECT_FALSE(fs::exists(Remote("in/x")));
  // HTTP requests make no sense on an FTP connection, nor FTP on an HTTP one.
  EXPECT_FALSE(reader.SendGet("/", nullptr));
  WinInetClient web;
  // ConnectServer with kHttp succeeds against the FTP port, so the failure below comes from
  // FtpDownload on an HTTP connection.
  ASSERT_TRUE(web.ConnectServer("127.0.0.1", server.Port(), nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_FALSE(web.FtpDownload("in/x", Local("y").c_str(), false));
}

TEST_F(FtpClientTest, LogsInWhenConnecting) {
  WinInetClient c;
  // A wrong password makes ConnectServer itself fail, because the FTP login happens while
  // connecting.
  EXPECT_FALSE(c.ConnectServer("127.0.0.1", server.Port(), "zv", "wrong", WinInetClient::kFtp, "a"));
  // Nothing answers on loopback port 1, so the connection fails.
  EXPECT_FALSE(c.ConnectServer("127.0.0.1", 1, "zv", "s3cret", WinInetClient::kFtp, "a"));
  std::string base = "127.0.0.1:" + std::to_string(server.Port()) + "/in/";
  // kHttp is passed, yet the ftp scheme of the URL makes the client kFtp, and the login uses the
  // URL's user and password.
  ASSERT_TRUE(c.OpenServerUrl(("ftp://zv:s3cret@" + base).c_str(), nullptr, nullptr, WinInetClient::kHttp, "a"));
  EXPECT_EQ(c.GetKind(), WinInetClient::kFtp);
  // GetPath keeps the URL's path after host and port, slashes included.
  EXPECT_EQ(c.GetPath(), "/in/");
  // Credentials given to the call win over those of the URL.
  EXPECT_FALSE(c.OpenServerUrl(("ftp://zv:s3cret@" + base).c_str(), "ro", "bad", WinInetClient::kHttp, "a"));
  // With the call's working "ro" credentials, the user of the URL is ignored and the login
  // succeeds.
  ASSERT_TRUE(c.OpenServerUrl(("ftp://x:y@" + base).c_str(), "ro", "ro", WinInetClient::kHttp, "a"));
}

TEST_F(FtpClientTest, ReadsAndWritesFilesPieceByPiece) {
  const std::string bytes = RandomBytes(200000);
  WriteBytes(Remote("in/piece.bin"), bytes);
  std::string got;
  char piece[3000];
  int64_t n;
  while ((n = client.FtpRead("in/piece.bin", piece, sizeof piece, false)) > 0) got.append(piece, n);
  // FtpRead returns the bytes of each piece, 0 at the end and -1 on failure; the loop stops at the
  // first value that is not positive, so 0 here means a clean end. 200000 bytes in 3000-byte
  // pieces take at least 67 reads.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, bytes);
  // A missing remote file gives -1, not an empty read.
  EXPECT_EQ(client.FtpRead("in/missing", piece, sizeof piece, false), -1);

  // Writes with the same name add to one open upload: 200000 bytes go as 28 pieces of 7000 and a
  // last one of 4000.
  for (size_t at = 0; at < bytes.size(); at += 7000) {
    std::string part = bytes.substr(at, 7000);
    ASSERT_EQ(client.FtpWrite("in/written.bin", part.data(), part.size(), false), static_cast<int64_t>(part.size()));
  }
  // Another name ends the file before; closing ends the last one.
  ASSERT_EQ(client.FtpWrite("in/second.txt", "two", 3, false), 3);
  // The switch to second.txt has already ended written.bin, so its whole content is on the server.
  EXPECT_EQ(ReadBytes(Remote("in/written.bin")), bytes);
  // second.txt stays open until CloseRequest ends it.
  ASSERT_TRUE(client.CloseRequest());
  EXPECT_EQ(ReadBytes(Remote("in/second.txt")), "two");
  // Reading between writes ends the write first, too.
  ASSERT_EQ(client.FtpWrite("in/third.txt", "3", 1, false), 1);
  // Reading the name just written ends that upload first, so the read sees its byte.
  ASSERT_GT(client.FtpRead("in/third.txt", piece, sizeof piece, false), 0);
  EXPECT_EQ(piece[0], '3');
}

TEST_F(FtpClientTest, AServerThatDiesMidwayIsAFailure) {
  // 32 << 20 is 32 MiB.
  WriteBytes(Remote("in/large.bin"), RandomBytes(32 << 20));  // far more than the socket buffers hold
  char piece[4096];
  // The first read opens the transfer and gets data before the server is killed.
  ASSERT_GT(client.FtpRead("in/large.bin", piece, sizeof piece, false), 0);
  server.Kill();
  int64_t n;
  // Drains whatever data was already buffered; the loop ends on the first result that is not
  // positive.
  while ((n = client.FtpRead("in/large.bin", piece, sizeof piece, false)) > 0) {
  }
  // After the buffered data, the cut connection gives -1, not the 0 of a clean end.
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(client.FtpDownload("in/large.bin", Local("large.bin").c_str(), false));
  // The failed download leaves no local file behind.
  EXPECT_FALSE(fs::exists(Local("large.bin")));
}

}  // namespace
