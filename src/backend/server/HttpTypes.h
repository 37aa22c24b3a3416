#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

// A request as the handlers see it: read whole by the HTTP layer, within its
// limits. Header names compare without case; query values are decoded.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // decoded
    std::multimap<std::string, std::string> params;
    // For a route with {name} segments: the path, then each such segment's value.
    std::vector<std::string> matches;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remote_addr;

    bool has_header(const std::string& name) const;
    // The first value of a header; empty when absent.
    std::string get_header_value(const std::string& name) const;
    // The first value of a query parameter; empty when absent.
    std::string get_param_value(const std::string& name) const;
};

// An answer a handler fills in; status -1 until it is set.
struct HttpResponse {
    int status = -1;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them once set

    bool has_header(const std::string& name) const;
    std::string get_header_value(const std::string& name) const;
    // Replaces a header of that name.
    void set_header(const std::string& name, std::string value);
    void set_content(std::string content, const std::string& contentType);
};
