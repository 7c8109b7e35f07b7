// What the data directory holds of the wall: every entry whose name is one
// of the wall's in any case, as the directory lists it, links not followed.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "wall/wall_read.h"

struct SurveyedFile {
    std::string name;  // as the directory spells it
    WallFileName is;   // what the name is to the wall
    bool examined;     // lstat succeeded and st holds its answer
    int statErrno;     // why not, when it did not
    struct stat st;    // the entry itself: a link is not followed
};

struct WallSurvey {
    std::string dir;                  // the data directory, a native path
    bool listed;                      // the directory could be read
    int listErrno;                    // why not, when it could not
    bool empty;                       // it holds no entry at all: a new board
    std::vector<SurveyedFile> files;  // line files by position, then the log, the lock, its swap
};

// Lists the data directory (the options' dataDir) into survey; false, with
// listErrno set, when it cannot be read.
bool surveyWall(WallSurvey* survey);

// Which of the files the door writes in the BBS system directory are looked
// at: none unless the sysop names the directory.
struct SystemLook {
    std::string dir;  // the system directory, ending in '/'; "" for none
    bool log;         // its TAVI.LOG too: not when --log names another log
};

// A file the door writes in the system directory, as it was found.
struct SystemFile {
    std::string path;  // its native path
    int node;          // USERDOES.<node>; 0 for the BBS log
    struct stat st;    // the entry itself: a link is not followed
};

// The system directory's TAVI.LOG (when look.log) and every USERDOES.<n>
// that exist; none when the directory cannot be read.
std::vector<SystemFile> surveySystemFiles(const SystemLook& look);

// Whether the survey found any of the wall's files: a directory with none is
// not a wall, whatever else it holds.
bool holdsWall(const WallSurvey& survey);

// Warns on stderr of wall files the door cannot see: names in lower case and
// lines above wallSize. Returns whether there were any.
bool noteUnseenFiles(const WallSurvey& survey, int wallSize);
