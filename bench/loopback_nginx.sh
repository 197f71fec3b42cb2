# Sourced by the bench scripts: a loopback nginx standing as the proxy for the product server's
# host, serving the files under "$work/root".
#   start_loopback_nginx WORK [RATE] [LOG-FORMAT]
# WORK is the script's scratch folder; RATE is nginx's limit_rate per connection (none when empty);
# LOG-FORMAT is the access log's format (nginx's own when empty), the log is WORK/access.log.
# Sets `port` and exports http_proxy; the script's clean-up calls stop_loopback_nginx WORK.
#   need_fetch_and_nginx BUILD
# Sets `fetch` to BUILD's zef-fetch; ends the script with what to do when it or nginx is missing.

host=download.quorvel.example

need_fetch_and_nginx() {
  fetch="$1/bench/zef-fetch"
  [ -x "$fetch" ] || { echo "build $fetch first (cmake --build $1 --target zef-fetch)" >&2; exit 1; }
  command -v nginx >/dev/null || { echo "nginx is not installed" >&2; exit 1; }
}

start_loopback_nginx() {
  local work=$1 rate=${2:-} format=${3:-} limit= log_format= log_name=
  [ -n "$rate" ] && limit="limit_rate $rate;"
  if [ -n "$format" ]; then
    log_format="log_format bench '$format';"
    log_name=" bench"
  fi
  mkdir -p "$work/root" "$work/ngx"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$work/nginx.conf" <<CONF
daemon on; master_process off; worker_processes 1;
pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 256; }
http {
  $log_format
  access_log $work/access.log$log_name;
  client_body_temp_path $work/ngx/body; proxy_temp_path $work/ngx/proxy;
  fastcgi_temp_path $work/ngx/fastcgi; uwsgi_temp_path $work/ngx/uwsgi; scgi_temp_path $work/ngx/scgi;
  default_type application/octet-stream; sendfile on; $limit
  server { listen 127.0.0.1:$port; server_name $host; root $work/root; }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
  export http_proxy="http://127.0.0.1:$port/"
}

stop_loopback_nginx() {
  [ -f "$1/nginx.pid" ] && kill "$(cat "$1/nginx.pid")" 2>/dev/null || true
}
