/* The entry point of a runtime too old for the table version that Sorvane asks for: it answers
   no table for any version but names its own release. */
#include <stddef.h>
#include <stdint.h>

struct base {
  const void* (*get_api)(uint32_t version);
  const char* (*get_version_string)(void);
};

static const void* no_table(uint32_t version) {
  (void)version;
  return NULL;
}

static const char* old_version(void) { return "1.9.0"; }

static const struct base entry = {no_table, old_version};

const struct base* OrtGetApiBase(void) { return &entry; }
