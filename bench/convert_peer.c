/* The peers for convert, each from YRKUSER.DAT in the current directory to
 * YRKUSER.NEW, which then replaces it, on the disk before the rename as
 * convert's is:
 *   convert_peer        a plain loop that reads one old record and writes
 *                       one new record, two system calls per record; the
 *                       seven bytes the new layout adds stay zero.
 *   convert_peer copy   a plain copy of the bytes in blocks of 128 KiB, as
 *                       cp copies: what moving the data costs at all. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kOldRecord = 93, kNewRecord = 100, kCopyBlock = 128 * 1024 };

static int Fail(void) {
  perror("convert_peer");
  return 1;
}

/* One read of up to `want` bytes and one write of them and `put_extra` zero
 * bytes after them (a record step, which must read whole): 0 at the end of
 * the data, 1 when the step is done, -1 on a failure. */
static int Step(int in, int out, unsigned char* buffer, size_t want, size_t put_extra) {
  ssize_t got = read(in, buffer, want);
  if (got == 0) return 0;
  if (got < 0 || (put_extra != 0 && got != (ssize_t)want)) return -1;
  size_t put = (size_t)got + put_extra;
  return write(out, buffer, put) == (ssize_t)put ? 1 : -1;
}

int main(int argc, char** argv) {
  int copy = argc > 1 && strcmp(argv[1], "copy") == 0;
  int in = open("YRKUSER.DAT", O_RDONLY);
  int out = open("YRKUSER.NEW", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0) return Fail();
  static unsigned char buffer[kCopyBlock];
  int step;
  while ((step = copy ? Step(in, out, buffer, kCopyBlock, 0)
                      : Step(in, out, buffer, kOldRecord, kNewRecord - kOldRecord)) > 0) {
  }
  if (step < 0) return Fail();
  if (fsync(out) != 0 || close(out) != 0 || rename("YRKUSER.NEW", "YRKUSER.DAT") != 0) return Fail();
  close(in);
  return 0;
}
