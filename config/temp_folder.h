// The user's temporary folder, where every working file of the source lives.
#pragma once

// Sets the temporary folder (upper case, drive included, ending with a backslash) and
// returns the free space of its drive in kilobytes.
double find_temp_folder();

// The folder found by the last find_temp_folder.
const char* temp_folder();
