// notifications.json: loaded, read back, then saved after a change.
#include "FuzzSupport.h"
#include "services/FileNotificationService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer runs on the first input only; later inputs reuse the same folder and quiet
    // log.
    static const std::filesystem::path dir = [] {
        fuzz::QuietLog();
        return fuzz::ScratchDir("notifications");
    }();
    const auto file = dir / "notifications.json";
    fuzz::WriteFile(file, data, size);
    {
        // The inner block destroys the service before ClearDir empties the folder its file is in.
        FileNotificationService service(file);
        (void)service.Channels();
        (void)service.Scheduled();
        (void)service.Displayed();
        Notification n;
        n.title = "Bonus";
        // An hour ahead, so the notification is still pending when sent.
        n.fireTime = std::chrono::system_clock::now() + std::chrono::hours(1);
        service.SendNotification(n, "daily");
    }
    fuzz::ClearDir(dir);
    return 0;
}
