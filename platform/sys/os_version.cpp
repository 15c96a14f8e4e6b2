/*
 * Resets the record to zeros and always answers false.
 */
#include "platform/sys/os_version.h"

bool GetOsVersionRecord(OsVersionRecord* record) {
  if (record) *record = OsVersionRecord();
  return false;
}
