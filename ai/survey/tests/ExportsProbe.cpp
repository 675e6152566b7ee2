// Nothing of its own: the library exists to carry the survey's objects.
