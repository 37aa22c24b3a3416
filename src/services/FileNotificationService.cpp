/*
 * Keeps a notification schedule in memory and mirrors it to a JSON file. Public calls first run
 * EnsureLoaded, which reads the file once, and changing calls end in Save, which writes only if
 * the text would differ. Nothing here displays a notification or runs a timer: whether one counts
 * as scheduled or displayed is worked out from its fire time and the device clock at the moment of
 * asking. The state has no lock of its own, so use it from one thread.
 */
#include "FileNotificationService.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/JsonNumbers.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"

using nlohmann::json;
using Clock = std::chrono::system_clock;

namespace {
// Drops the fraction of a second, so a fire time read back from the file can be up to a second
// earlier than the one sent.
int64_t ToSeconds(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Fire times beyond what the clock can hold are not times at all.
constexpr int64_t kMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();

// The check comes before the conversion because scaling a huge count of seconds to the clock's
// ticks would overflow. The throw makes EnsureLoaded treat the whole file as unreadable.
Clock::time_point FromSeconds(int64_t s) {
    if (s > kMaxSeconds || s < -kMaxSeconds) throw std::out_of_range("fire time out of range");
    return Clock::time_point(std::chrono::seconds(s));
}

json ChannelToJson(const NotificationChannel& c) {
    return {{"id", c.id}, {"name", c.name}, {"description", c.description}, {"importance", static_cast<int>(c.importance)}};
}

// The id is required, and a missing one throws. A missing importance becomes 2, and one outside 0
// to 3 is clamped, so 7 is read as 3.
NotificationChannel ChannelFromJson(const json& j) {
    NotificationChannel c;
    c.id = j.at("id").get<std::string>();
    c.name = j.value("name", "");
    c.description = j.value("description", "");
    const int64_t importance = j.contains("importance") ? WholeNumber<int64_t>(j.at("importance")) : 2;
    c.importance = static_cast<Importance>(std::clamp<int64_t>(importance, 0, 3));
    return c;
}

json NotificationToJson(const ScheduledNotification& n) {
    return {{"id", n.id},
            {"channel", n.channelId},
            {"title", n.notification.title},
            {"text", n.notification.text},
            {"fireTime", ToSeconds(n.notification.fireTime)},
            {"icon", n.notification.smallIcon}};
}

ScheduledNotification NotificationFromJson(const json& j) {
    ScheduledNotification n;
    const auto id = WholeNumber<int64_t>(j.at("id"));
    // The largest int is refused as well, so that n.id + 1 in EnsureLoaded cannot overflow.
    if (id < 1 || id >= std::numeric_limits<int>::max())
        throw std::out_of_range("notification id out of range");
    n.id = static_cast<int>(id);
    n.channelId = j.at("channel").get<std::string>();
    n.notification.title = j.value("title", "");
    n.notification.text = j.value("text", "");
    n.notification.fireTime = FromSeconds(WholeNumber<int64_t>(j.at("fireTime")));
    n.notification.smallIcon = j.value("icon", "");
    return n;
}

bool HasFired(const ScheduledNotification& n) { return n.notification.fireTime <= Device::Now(); }
}  // namespace

FileNotificationService::FileNotificationService(std::filesystem::path file) : file(std::move(file)) {}

std::filesystem::path FileNotificationService::File() const {
    return file.empty() ? DataDir::File("notifications.json") : file;
}

void FileNotificationService::EnsureLoaded() {
    if (loaded) return;
    // Set before reading, so a file that fails is dealt with once and not again on every call.
    loaded = true;
    const std::filesystem::path target = File();
    SafeFile::ReadResult read = SafeFile::Read(target);
    if (read.status == SafeFile::ReadStatus::Missing) return;
    std::string why = read.error;
    if (read.status == SafeFile::ReadStatus::Ok) {
        try {
            const json doc = json::parse(read.content);
            // Both lists are built aside and moved in only when every entry has parsed, so an
            // error halfway leaves the members empty.
            std::vector<NotificationChannel> readChannels;
            std::vector<ScheduledNotification> readNotifications;
            for (const auto& c : doc.at("channels")) readChannels.push_back(ChannelFromJson(c));
            for (const auto& n : doc.at("notifications")) readNotifications.push_back(NotificationFromJson(n));
            channels = std::move(readChannels);
            notifications = std::move(readNotifications);
            int64_t storedNext = 1;  // a next id that is no usable id starts again from 1
            if (auto next = doc.find("nextId"); next != doc.end() && next->is_number_integer())
                storedNext = next->is_number_unsigned() && next->get<uint64_t>() > INT64_MAX ? 0 : next->get<int64_t>();
            nextId = storedNext >= 1 && storedNext < std::numeric_limits<int>::max() ? static_cast<int>(storedNext) : 1;
            // The next id must lie above every id in use: a stored 5 with ids 3 and 8 gives 9.
            for (const auto& n : notifications) nextId = std::max(nextId, n.id + 1);
            saved = std::move(read.content);
            return;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    std::string moveError;
    auto aside = SafeFile::MoveAside(target, &moveError);
    Log::Error("Notifications: unreadable schedule file " + target.string() + " (" + why + "); " +
               (aside ? "moved it aside to " + aside->string() : "could not move it aside (" + moveError + ")") +
               " and started with an empty schedule");
}

void FileNotificationService::Save() {
    json doc = {{"nextId", nextId}, {"channels", json::array()}, {"notifications", json::array()}};
    for (const auto& c : channels) doc["channels"].push_back(ChannelToJson(c));
    for (const auto& n : notifications) doc["notifications"].push_back(NotificationToJson(n));
    std::string text = doc.dump(2) + "\n";
    if (text == saved) return;  // the file already holds it
    std::string error;
    // The saved text changes only after a successful write, so after a failure the next Save still
    // sees a difference and tries again.
    if (SafeFile::WriteAtomically(File(), text, &error))
        saved = std::move(text);
    else
        Log::Error("Notifications: could not save the schedule: " + error);
}

void FileNotificationService::CancelAllScheduledNotifications() {
    EnsureLoaded();
    std::erase_if(notifications, [](const ScheduledNotification& n) { return !HasFired(n); });
    Save();
}

void FileNotificationService::CancelAllDisplayedNotifications() {
    EnsureLoaded();
    std::erase_if(notifications, HasFired);
    Save();
}

void FileNotificationService::RegisterNotificationChannel(const NotificationChannel& channel) {
    EnsureLoaded();
    auto it = std::find_if(channels.begin(), channels.end(),
                           [&](const NotificationChannel& c) { return c.id == channel.id; });
    if (it != channels.end())
        *it = channel;  // registering a known channel updates it
    else
        channels.push_back(channel);
    Save();
}

int FileNotificationService::SendNotification(const Notification& notification, const std::string& channelId) {
    EnsureLoaded();
    // Taken before the entry is added, so the search for ids in use does not meet it. The id is
    // returned even if saving fails, since the entry stands in memory.
    const int id = TakeId();
    notifications.push_back({id, channelId, notification});
    Save();
    return id;
}

int FileNotificationService::TakeId() {
    // Ids count up; at the top of the range the smallest id not in use is taken.
    auto inUse = [this](int id) {
        return std::any_of(notifications.begin(), notifications.end(), [id](const auto& n) { return n.id == id; });
    };
    // Ids stay below the largest int, so nextId++ at the end cannot overflow. It may leave nextId
    // at that limit, and this line then brings it back to 1 on the next call. Starting over can
    // meet ids still held, hence the loop below.
    if (nextId < 1 || nextId >= std::numeric_limits<int>::max()) nextId = 1;
    while (inUse(nextId)) nextId = nextId + 1 < std::numeric_limits<int>::max() ? nextId + 1 : 1;
    return nextId++;
}

// The reference is to the live list: a later registration changes it and may move its elements.
const std::vector<NotificationChannel>& FileNotificationService::Channels() {
    EnsureLoaded();
    return channels;
}

// Returns copies. An entry passes from this list to Displayed by the clock alone, with no write to
// the file.
std::vector<ScheduledNotification> FileNotificationService::Scheduled() {
    EnsureLoaded();
    std::vector<ScheduledNotification> out;
    for (const auto& n : notifications)
        if (!HasFired(n)) out.push_back(n);
    return out;
}

std::vector<ScheduledNotification> FileNotificationService::Displayed() {
    EnsureLoaded();
    std::vector<ScheduledNotification> out;
    for (const auto& n : notifications)
        if (HasFired(n)) out.push_back(n);
    return out;
}
