// What a new quest is made of before it is stored: its title, its folder
// and the QUEST.md written into that folder. Pure: the quest commands make
// the folder and write the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quests/quest.h"

namespace ovel::quests {

// The goal's first line, trimmed; longer than 80 characters, its first 79
// with trailing white space removed and "…". A blank goal gives "".
std::string title(std::string_view goal);

// root/quests/{slug}-{first 8 characters of id}. The slug is the goal's
// ASCII letters and digits in lower-case pieces joined by "-", the first
// piece cut to 40 characters and later ones added while the slug stays
// within 40 (the first that does not fit ends it); "quest" when the goal has
// none. "Launch the Q3 newsletter!" gives "launch-the-q3-newsletter".
std::filesystem::path folder_for(const std::filesystem::path& root, std::string_view goal, std::string_view id);

// The text of QUEST.md: title, goal, what finished means when given, the
// limits and when it started.
std::string quest_md(const NewQuest& quest);

}  // namespace ovel::quests
