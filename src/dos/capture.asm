; CAPTURE.COM: sends what its parent (the shell) and the programs the
; parent runs after it write to standard output and standard error into a
; file, created or emptied.
;
; The file's name, an ASCIIZ path, is appended to this image by the program
; that writes it: it starts at `name`, right after the code.
;
; How: the file is created and its handle duplicated twice. A handle is an
; index into the job file table (JFT) of a program's PSP, whose entries
; name the system file table (SFT) entries that the handles use. The first
; handle's SFT entry is written into the parent's handles 1 and 2; the two
; duplicates are let go of in our own JFT (0FFh: unused) without closing
; them, so that the SFT entry keeps the open count of the two handles the
; parent now holds, and the file stays open after we end. A redirection
; (>) of the shell's own puts handle 1 back on the console after it.

        cpu     8086
        org     100h

        mov     ah, 3Ch                 ; create or truncate a file
        xor     cx, cx                  ; no attributes
        mov     dx, name                ; DS:DX = its path
        int     21h
        jc      fail
        mov     bx, ax                  ; BX = the file's handle
        mov     ah, 45h                 ; duplicate the handle
        int     21h
        jc      fail
        mov     si, ax                  ; SI = the first duplicate
        mov     ah, 45h                 ; duplicate it once more
        int     21h
        jc      fail
        mov     bp, ax                  ; BP = the second duplicate

        les     di, [34h]               ; ES:DI = our JFT (PSP:34h)
        mov     al, [es:bx+di]          ; AL = the file's SFT entry
        mov     bx, si
        mov     byte [es:bx+di], 0FFh   ; let go of the first duplicate
        mov     bx, bp
        mov     byte [es:bx+di], 0FFh   ; and of the second

        mov     es, [16h]               ; ES = the parent's PSP (PSP:16h)
        les     di, [es:34h]            ; ES:DI = the parent's JFT
        mov     [es:di+1], al           ; its standard output
        mov     [es:di+2], al           ; its standard error

        mov     ax, 4C00h               ; end, ERRORLEVEL 0
        int     21h

fail:   mov     ax, 4C01h               ; end, ERRORLEVEL 1: nothing captured
        int     21h

name:                                   ; the file's path follows
