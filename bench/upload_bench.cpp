// upload-bench gen FILE BYTES
//   writes a synthetic Day Book export (UTF-16 with a mark, as Tally sends
//   it) of about BYTES bytes.
// upload-bench upload URL TOKEN COMPANY FILE
//   uploads FILE the way the sync engine does and prints the seconds taken.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "cloudapi/client.h"

namespace {

using namespace tavrix;

// Lets an upload pull its body from a file descriptor. The descriptor is borrowed: there is no
// destructor to close it, so the owner must keep it open while reading and close it afterwards.
class FileReader : public Reader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  Result<size_t> read(std::span<char> buf) override {
    // A read interrupted by a signal is tried again; any other error is returned.
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      // Zero is passed on as well, and means the end of the file.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return fail(errnoError("read", "spool file", errno));
    }
  }

 private:
  int fd_;
};

// Builds the text in memory and flushes it in blocks, so memory use stays small however large
// BYTES is.
int gen(const char* path, long long bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 1;
  // The byte order mark of little-endian UTF-16.
  std::string out = "\xFF\xFE";
  // Widens each character to two bytes by adding a zero high byte, which is correct only for
  // ASCII: "A" becomes 41 00.
  auto put = [&](const std::string& s) {
    for (char c : s) {
      out += c;
      out += '\0';
    }
  };
  put("<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n "
      "<BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n");
  const char* types[] = {"Sales", "Receipt", "Purchase", "Payment", "Journal"};
  long long written = 0;
  // Counts flushed and buffered bytes, leaving 400 for the closing tags. The check comes before
  // each voucher, so the last one can carry the file past BYTES. With BYTES at 400 or less, no
  // voucher is written.
  for (long long i = 0; written + static_cast<long long>(out.size()) < bytes - 400; i++) {
    // 400 vouchers in a row share a day: voucher 400 is the first of day 2, and voucher 11200
    // starts again at day 1.
    int day = static_cast<int>(i / 400 % 28) + 1;
    // 7919 shares no factor with 1500, so all 1500 parties appear before one repeats: voucher 1
    // gets Party 419, voucher 2 Party 838.
    std::string party = "Party " + std::to_string(i * 7919 % 1500);
    std::string t = types[i % 5];
    // The GUID, voucher number and alter ID all derive from i, so they differ between vouchers.
    // The two ledger entries cancel out: voucher 0 has -100.00 and 100.00.
    put(fmt::format(
        "    <VOUCHER VCHTYPE=\"{0}\" ACTION=\"Create\">\r\n"
        "     <DATE TYPE=\"Date\">202404{1:02}</DATE>\r\n"
        "     <GUID TYPE=\"String\">0c1d2e3f-1111-4222-8333-{2}</GUID>\r\n"
        "     <STATENAME TYPE=\"String\">&#4; Not Applicable</STATENAME>\r\n"
        "     <VOUCHERTYPENAME TYPE=\"String\">{0}</VOUCHERTYPENAME>\r\n"
        "     <VOUCHERNUMBER TYPE=\"String\">{3}</VOUCHERNUMBER>\r\n"
        "     <PARTYLEDGERNAME TYPE=\"String\">{4}</PARTYLEDGERNAME>\r\n"
        "     <ISCANCELLED TYPE=\"Logical\">No</ISCANCELLED>\r\n"
        "     <ALTERID TYPE=\"Number\"> {5}</ALTERID>\r\n"
        "     <ALLLEDGERENTRIES.LIST>\r\n      <LEDGERNAME TYPE=\"String\">{4}</LEDGERNAME>\r\n"
        "      <AMOUNT TYPE=\"Amount\">-{6}.00</AMOUNT>\r\n     </ALLLEDGERENTRIES.LIST>\r\n"
        "     <ALLLEDGERENTRIES.LIST>\r\n"
        "      <LEDGERNAME TYPE=\"String\">Sales @ 18%</LEDGERNAME>\r\n"
        "      <AMOUNT TYPE=\"Amount\">{6}.00</AMOUNT>\r\n     </ALLLEDGERENTRIES.LIST>\r\n"
        "    </VOUCHER>\r\n",
        t, day, 100000000000 + i, i, party, 1000 + i, (i % 90000) + 100));
    // Flushes once the buffer passes 1 MiB. The flushed size moves into written before the buffer
    // is cleared, so the loop's total stays right.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      written += static_cast<long long>(out.size());
      out.clear();
    }
  }
  put("   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n");
  std::fwrite(out.data(), 1, out.size(), f);
  // Closing writes out what stdio still buffers, so a failure here also gives status 1.
  return std::fclose(f) == 0 ? 0 : 1;
}

int upload(const char* url, const char* token, const char* company, const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  cloudapi::Client c(url);
  c.SetToken(token);
  FileReader r(fd);
  // Opening the file and setting up the client stay outside the measured time.
  auto t0 = std::chrono::steady_clock::now();
  auto start = c.UploadDayBookImport(Context::background(), company,
                                     "daybook-2024-04-01-2024-04-30.xml", r, true, "");
  // Taken before the outcome is checked, but printed only when the upload succeeded.
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(fd);
  if (!start) {
    fmt::print(stderr, "upload-bench: {}\n", start.error().text());
    return 1;
  }
  fmt::print("{:.3f}\n", secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "gen") return gen(argv[2], std::atoll(argv[3]));
  if (argc == 6 && std::string(argv[1]) == "upload")
    return upload(argv[2], argv[3], argv[4], argv[5]);
  fmt::print(stderr, "usage: upload-bench gen FILE BYTES | upload URL TOKEN COMPANY FILE\n");
  return 2;
}
