/* The floor for convert: a plain loop that reads one old record and writes
 * one new record, two system calls per record and nothing else, from
 * YRKUSER.DAT in the current directory to YRKUSER.NEW, which then replaces
 * it, on the disk before the rename as convert's is. The seven bytes the
 * new layout adds stay zero. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { kOldRecord = 93, kNewRecord = 100 };

int main(void) {
  int in = open("YRKUSER.DAT", O_RDONLY);
  int out = open("YRKUSER.NEW", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0) {
    perror("convert_peer");
    return 1;
  }
  unsigned char record[kNewRecord] = {0};
  for (;;) {
    ssize_t got = read(in, record, kOldRecord);
    if (got == 0) break;
    if (got != kOldRecord || write(out, record, kNewRecord) != kNewRecord) {
      perror("convert_peer");
      return 1;
    }
  }
  if (fsync(out) != 0 || close(out) != 0 || rename("YRKUSER.NEW", "YRKUSER.DAT") != 0) {
    perror("convert_peer");
    return 1;
  }
  close(in);
  return 0;
}
