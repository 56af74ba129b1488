// Empty: the manifest beside this file exists only to vendor C sources.
