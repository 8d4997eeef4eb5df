// What the database file holds: the fixed tables, their creating statements
// (the file keeps these texts as its own description, so they are exact)
// and the field catalogue that both programs read.
#pragma once

#include <cstddef>

struct TCatalogueRow {
    const char *TableName;
    int FieldNr;
    const char *FieldName;
    const char *FieldDesc;
    const char *FieldType;
    const char *ColumnTitle;
    const char *UserEditable;
};

extern const char *const kSqlCreateVyrCWLogs;
extern const char *const kSqlCreateVyrDbTables;
extern const char *const kSqlCreateVyrDbFields;

// The 34 rows of "LOG_" then the 8 rows of "VyrCWLogs", in FieldNr order.
extern const TCatalogueRow kCatalogue[];
extern const std::size_t kCatalogueSize;
