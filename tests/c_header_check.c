/* The C interface's header compiles as C99 on its own, with every warning:
 * a C program can include it and call it. */
#include <honmon/honmon.h>

#include <string.h>

#include "c_header_check.h"

int honmon_c_header_check(void) {
  honmon_options options = honmon_default_options();
  honmon_outcome outcome = {HONMON_OK, NULL, NULL};
  honmon_entry entry = {0, 0, 0, 0, {0, 0, 0, 0}, ""};
  honmon_lost_range lost = {0, 0, HONMON_LOSS_UNREADABLE, 0};
  options.workers = 1;
  honmon_outcome_clear(&outcome);
  return honmon_version_number() == HONMON_VERSION_NUMBER && options.size == sizeof options &&
         !HONMON_ENTRY_IS_LIVE(&entry) && strcmp(honmon_status_name(HONMON_STOPPED), "stopped") == 0 &&
         strcmp(honmon_status_name((honmon_status)99), "unknown") == 0 &&
         strcmp(honmon_loss_cause_name(lost.cause), "unreadable") == 0 &&
         strcmp(honmon_loss_cause_name((honmon_loss_cause)99), "unknown") == 0;
}
