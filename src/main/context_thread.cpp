#include "src/main/context_thread.h"

#include <pthread.h>

#include <string>

#include "platform/base/os_error.h"
#include "platform/base/panic.h"

namespace kesta {
namespace {

constexpr std::size_t kStackBytes = 8 * 1024 * 1024;

struct Job {
  std::function<platform::webview::AppContext()> build;
  platform::webview::AppContext result;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  job->result = job->build();
  return nullptr;
}

[[noreturn]] void fail(int error) {
  platform::base::panic(std::string(kContextThreadError) + ": " + platform::base::os_error_text(error));
}

}  // namespace

platform::webview::AppContext build_on_large_stack(std::function<platform::webview::AppContext()> build) {
  Job job{std::move(build), {}};
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes)) fail(e);
  if (int e = pthread_attr_setstacksize(&attributes, kStackBytes)) fail(e);
  pthread_t thread;
  int e = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (e) fail(e);
  if (int j = pthread_join(thread, nullptr)) fail(j);
  return std::move(job.result);
}

}  // namespace kesta
