# Sourced by the scripts that need an X display of their own (GStreamer's GL, Wine):
# start_private_xvfb SCRATCH SCREEN starts an Xvfb of our own on a display it picks itself,
# exports DISPLAY and sets xvfb_pid (the caller kills it). However long a loaded machine takes
# to start it: an Xvfb that exits ends the wait with its log. -noreset: an X server resets
# when its last client leaves and refuses connections meanwhile, so a program started just as
# the one before it closed its display would find none.
start_private_xvfb() {
  local scratch=$1 screen=$2
  Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp >"$scratch/xvfb.log" 2>&1 \
    3>"$scratch/display" &
  xvfb_pid=$!
  until [ -s "$scratch/display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      cat "$scratch/xvfb.log" >&2
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$scratch/display")"
  export DISPLAY
}
