# Sourced by the install tests. plain_user holds the command that runs what follows it as a user other than
# root, whose installs are system-wide: for a root runner of the tests, a user namespace of its own, where it
# is nobody but still owns its scratch folders; for anyone else, nothing.
plain_user=()
if [[ $(id -u) -eq 0 ]]; then
  plain_user=(unshare --user)
fi
