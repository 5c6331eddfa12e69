// The HTTP messages the server reads and answers, and what answering a
// request may lead to.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace panel::web {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The request opens an event stream (the connection becomes one).
struct OpenStream {};

using Reply = std::variant<Response, OpenStream>;
using Router = std::function<Reply(const Request &)>;

// An answer of the server's own: BODY as JSON with STATUS.
Response json_answer(http::status status, const nlohmann::json &body);
// {"ok":false,"error":WHY} with STATUS.
Response refusal(http::status status, const std::string &why);

} // namespace panel::web
