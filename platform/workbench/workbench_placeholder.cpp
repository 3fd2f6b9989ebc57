// The workbench host's sources live beside this file.
namespace platform {}
