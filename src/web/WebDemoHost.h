#pragma once
#include <string>
#include <vector>

#include "app/DemoHost.h"

class WebHost;

// The demo's view of the page. Its taps and keys are handed to the page's driver (the
// browser test), which performs them as real pointer and key events (or the back
// gesture); a stage picture pauses the frames until the driver has taken it.
class WebDemoHost : public DemoHost {
public:
    explicit WebDemoHost(WebHost& host) : host(host) {}
    void SetBeforeFrame(std::function<void()> fn) override;
    void SetAfterDraw(std::function<void()> fn) override;
    void PushPointer(bool down, Vec2 pixel) override;
    void PushEscape(bool back) override;
    bool HasPendingInput() override;
    bool SaveScreenshot(const std::string& stage, const std::filesystem::path& file) override;
    double LastFrameCpuMs() const override;
    double ProcessCpuSeconds() const override { return -1; }  // the driver measures the browser's

    // The input to perform and the picture wanted, as JSON for the driver; taking
    // hands the input over (it is then awaited as browser events).
    std::string Poll();
    // The driver has taken the wanted picture: frames go on.
    void PictureTaken();

private:
    WebHost& host;
    std::vector<std::string> actions;  // JSON objects
    std::string wantedPicture;
};
