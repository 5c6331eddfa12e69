/*
 * Decides the reply to one request by a chain of checks in which the first that fails gives the
 * answer. Host and Origin are tested for every request; then the path picks a page file, the icon,
 * the event stream or a command, and only the last two must also pass the Sec-Fetch-Site check.
 * The page is loaded into memory beforehand and looked up by path, and a command goes out through
 * the context's send function.
 */
#include "routes.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "command.hpp"
#include "request_guard.hpp"

namespace panel::web {

namespace {

// A missing header reads as an empty string, which fails the Host check but passes those for
// Origin and Sec-Fetch-Site.
template <typename Name> std::string header(const Request &request, Name name)
{
    auto it = request.find(name);
    return it == request.end() ? std::string() : std::string(it->value());
}

} // namespace

std::map<std::string, PageFile> load_page(const std::string &root)
{
    // In this table body holds the file's name; in the map that is returned it holds the contents.
    const std::map<std::string, PageFile> files = {
        {"/", {"index.html", "text/html; charset=utf-8"}},
        {"/panel.css", {"panel.css", "text/css; charset=utf-8"}},
        {"/panel.js", {"panel.js", "text/javascript; charset=utf-8"}},
    };
    std::map<std::string, PageFile> page;
    for (const auto &[path, file] : files) {
        std::ifstream in(root + "/" + file.body, std::ios::binary);
        std::stringstream text;
        // Inserting an empty buffer sets the stream's fail bit, so an empty file is refused like a
        // missing one.
        if (!(in && text << in.rdbuf()))
            throw std::runtime_error("cannot read " + root + "/" + file.body);
        page[path] = {text.str(), file.content_type};
    }
    return page;
}

Reply route(const RouteContext &context, const Request &request)
{
    if (!host_allowed(header(request, http::field::host), context.port))
        return refusal(http::status::forbidden, "this server answers only requests for 127.0.0.1:" +
                                                    std::to_string(context.port));
    if (!origin_allowed(header(request, http::field::origin), context.port))
        return refusal(http::status::forbidden,
                       "requests are taken only from this server's own page");

    const auto target = request.target();
    // Without a query find gives npos and min keeps the whole target; /events?x=1 becomes /events.
    const std::string path(target.data(), std::min(target.size(), target.find('?')));
    const bool read = request.method() == http::verb::get || request.method() == http::verb::head;

    if (auto file = context.page.find(path); file != context.page.end()) {
        if (!read)
            return refusal(http::status::method_not_allowed, "the page's files are read with GET");
        Response response{http::status::ok, 11};
        response.set(http::field::content_type, file->second.content_type);
        response.set("Content-Security-Policy",
                     "default-src 'self'; frame-ancestors 'none'; base-uri 'none'");
        response.body() = file->second.body;
        return response;
    }
    if (path == "/favicon.ico" && read)
        return Response{http::status::no_content, 11};

    const bool events = path == "/events";
    const bool command = path == "/api/button" || path == "/api/turn";
    if (!events && !command)
        return refusal(http::status::not_found, "no such page");
    // Another site's frames, images, scripts and no-cors fetches carry no
    // Origin, but browsers mark them; they would take up the streams.
    if (!fetch_site_allowed(header(request, "Sec-Fetch-Site")))
        return refusal(http::status::forbidden,
                       "requests are taken only from this server's own page");
    if (events) {
        if (request.method() != http::verb::get)
            return refusal(http::status::method_not_allowed, "the event stream is read with GET");
        return OpenStream{};
    }

    if (request.method() != http::verb::post)
        return refusal(http::status::method_not_allowed, "commands are sent with POST");
    // This is a prefix test, so application/json; charset=utf-8 passes too.
    if (header(request, http::field::content_type).rfind("application/json", 0) != 0)
        return refusal(http::status::unsupported_media_type,
                       "commands are JSON (Content-Type: application/json)");
    // Dropping the five characters of /api/ leaves button or turn as the command's name.
    auto command_or_why = command_of(path.substr(5), request.body());
    if (auto *why = std::get_if<std::string>(&command_or_why))
        return refusal(http::status::bad_request, *why);
    // The refusal text has been returned above, so the result holds the command here and get does
    // not throw.
    if (!context.send(std::get<nlohmann::json>(command_or_why)))
        return refusal(http::status::service_unavailable, "the board is not running");
    return json_answer(http::status::ok, {{"ok", true}});
}

} // namespace panel::web
