// Keeps the core library non-empty while a tree has no portable sources yet.
