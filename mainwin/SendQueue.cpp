/*
 * Adds lines at the back of a deque and drops them from either end, checking its size before each
 * removal.
 */
#include "mainwin/SendQueue.h"

int TSendQueue::Append(const std::string &text, const TObjCW &obj)
{
    lines_.push_back(Line{text, obj});
    return Count();
}

bool TSendQueue::RemoveLastOfSeveral()
{
    if (lines_.size() <= 1)
        return false;
    lines_.pop_back();
    return true;
}

int TSendQueue::DropHead()
{
    if (lines_.empty())
        return -1;
    lines_.pop_front();
    return Count();
}
