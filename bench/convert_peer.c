/* The peer for convert, from YRKUSER.DAT in the current directory to
 * YRKUSER.NEW, which then replaces it, on the disk before the rename as
 * convert's is: a plain loop that reads one old record and writes one new
 * record, two system calls per record; the seven bytes the new layout adds
 * stay zero. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { kOldRecord = 93, kNewRecord = 100 };

static int Fail(void) {
  perror("convert_peer");
  return 1;
}

/* One read of an old record and one write of it and the added zero bytes:
 * 0 at the end of the data, 1 when the step is done, -1 on a failure. */
static int Step(int in, int out, unsigned char* buffer) {
  ssize_t got = read(in, buffer, kOldRecord);
  if (got == 0) return 0;
  if (got != kOldRecord) return -1;
  return write(out, buffer, kNewRecord) == kNewRecord ? 1 : -1;
}

int main(void) {
  int in = open("YRKUSER.DAT", O_RDONLY);
  int out = open("YRKUSER.NEW", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0) return Fail();
  static unsigned char buffer[kNewRecord];
  int step;
  while ((step = Step(in, out, buffer)) > 0) {
  }
  if (step < 0) return Fail();
  if (fsync(out) != 0 || close(out) != 0 || rename("YRKUSER.NEW", "YRKUSER.DAT") != 0) return Fail();
  close(in);
  return 0;
}
