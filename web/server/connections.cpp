/*
 * Keeps the list of open connections and, at the limit, closes the longest-waiting one to admit
 * another.
 */
#include "connections.hpp"

namespace panel::web {

Connection::Connection(Connections &set) : set_(set), registered_(set.add(this)) {}

Connection::~Connection() { set_.remove(registered_); }

bool Connections::make_room()
{
    if (size() < max_)
        return true;
    Connection *oldest = nullptr;
    for (auto *c : open_)
        if (c->waiting && (!oldest || c->waiting_since < oldest->waiting_since))
            oldest = c;
    if (!oldest)
        return false;
    // Keeps a later make_room from picking this connection again while it is still listed.
    oldest->waiting = false;
    oldest->made_room_ = true;
    oldest->close();
    // The closed connection stays in open_ until destroyed: 64 listed with 1 closing count as 63.
    ++closing_;
    return true;
}

std::list<Connection *>::iterator Connections::add(Connection *connection)
{
    return open_.insert(open_.end(), connection);
}

void Connections::remove(std::list<Connection *>::iterator where)
{
    if ((*where)->made_room_)
        --closing_;
    open_.erase(where);
}

void Connections::close_all()
{
    for (auto *c : open_)
        c->close();
}

} // namespace panel::web
