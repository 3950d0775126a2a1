module example.com/yav-demo

go 1.22
