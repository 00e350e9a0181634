; CAPTURE.COM: sends what its parent (the shell) and the programs the
; parent runs after it write to standard output and standard error into a
; file, created or emptied.
;
; The file's name, an ASCIIZ path, is appended to this image by the program
; that writes it: it starts at `name`, right after the code.
;
; How: the file is created and its handle duplicated twice, so that the
; system file table (SFT) entry behind it counts three handles. A handle is
; an index into a program's job file table (JFT, far pointer at PSP:34h),
; whose bytes are SFT entry numbers. The entry's number is written into the
; parent's JFT as its handles 1 and 2, and the two duplicates are let go of
; in our own JFT (0FFh: unused) without closing them: when we end, DOS
; closes only our first handle, and the file stays open for the parent's
; two. A redirection (>) of the shell's own puts handle 1 back on the
; console after it.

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
