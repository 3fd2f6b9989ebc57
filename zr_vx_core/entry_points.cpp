// The add-in's entry points, called by the host with its context as JSON text.
#define ZRV_EXPORT extern "C" __attribute__((visibility("default")))

ZRV_EXPORT void run(const char* context_json) { (void)context_json; }
ZRV_EXPORT void stop(const char* context_json) { (void)context_json; }
