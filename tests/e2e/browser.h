// Debian's chromium, headless, driven through its DevTools protocol on a
// pair of pipes: pages opened from disk, script run in them, and every
// request, dialog and console or security message the browser reports kept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct Browser {
  pid_t pid = -1;
  int toBrowser = -1;
  int fromBrowser = -1;
  std::string profileDir;
  std::string netLogPath;  // the browser's own log of its network use, complete once it is closed
  std::string pending;  // bytes read past the last whole message
  int lastId = 0;
  std::string session;  // the page's
  std::vector<nlohmann::json> events;  // every event since the page was opened
  std::string error;  // what went wrong, for the test's message

  Browser() = default;
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
};

// The browser the tests use: $TAVRENIK_CHROMIUM, else chromium on PATH.
std::string chromiumPath();

// Starts the browser with a fresh profile and one page, with its page,
// network, console and log reports on. False, with `error` set, when it
// cannot.
bool startBrowser(Browser& browser);

// Opens `path` (a file) and waits for its load event; the events of any
// earlier page are dropped.
bool openPage(Browser& browser, const std::string& path);

// The value of a script expression in the page (returned by value), or null
// when it fails or takes longer than `wait`. A dialog the page opens
// meanwhile is dismissed and kept among the events.
nlohmann::json evaluate(Browser& browser, const std::string& expression,
                        std::chrono::seconds wait = std::chrono::seconds(60));

// Sends one protocol command to the page and waits for its answer.
nlohmann::json command(Browser& browser, const std::string& method, const nlohmann::json& params = nlohmann::json::object());

// The events named `method`, in order.
std::vector<nlohmann::json> eventsNamed(const Browser& browser, const std::string& method);

// The URLs the page asked for, its own included.
std::vector<std::string> requestedUrls(const Browser& browser);

// Closes the browser and reads its net log: the URLs that pages asked the
// network for. The browser's own requests (update checks and the like, which
// the tests' flags make fail at once) have no origin and are left out.
// Unreadable log: {"unreadable net log"}.
std::vector<std::string> netLogPageRequests(Browser& browser);
