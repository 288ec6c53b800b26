// Catalogue browsing and search: the database menu, from which the record viewer, the
// searches and the ordering are reached.
#pragma once

#include <string>

// The database menu for the database at path (path and base name, without extension).
void DatabaseMenu(const std::string& path);

// Puts the catalogue's globals back to their initial values.
void CatalogInit();
